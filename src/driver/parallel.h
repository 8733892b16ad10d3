// The station loop with stations computed ahead on several threads and
// committed in station order: the same records, lines and ends as the loop
// of one station after another (stations_in_turn). ARCHITECTURE.md,
// "Stations in parallel", says what one station hands on to the next and
// how each of those is handled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "driver/driver.h"
#include "driver/run.h"
#include "records/records.h"

namespace wolb2 {

// The stations of the run on options.threads threads (the committer, the
// run's own thread, among them).
void parallel_stations(records::Io& io, const std::filesystem::path& workdir,
                       const RunParameters& P, const std::string& CDATE, const std::string& FNAME,
                       std::int32_t LUNOUT, RunAreas& areas, const RunOptions& options);

}  // namespace wolb2
