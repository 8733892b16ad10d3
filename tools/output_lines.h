// Every line the program writes into a forecast output file, as a shape the
// reader checks each line against: the result records with the layouts the
// program writes them with (records/result_records.h), and the trace lines
// with the layouts the routines write them with (records/trace_lines.h).
#pragma once

#include "tools/record_shape.h"

namespace wolb2::tools {

struct OutputLines {
  // Result records.
  RecordShape header_copy, date_is, start, stats, freqs, regre, coefs, wolbs;

  // The station loop.
  RecordShape first_loop, mask_line, calling_getmsk, second_loop, calling_stats, sub_period,
      calling_regres;

  // The station statistics, the percentiles and the copies of a series.
  RecordShape stats_called, calling_prcntl, work_line, prcntl_called, calling_trnsfr,
      calling_qrsort, trnsfr_called, trnsfr_kept, trnsfr_slot, trnsfr_count;

  // The forecast engine, in the order it writes them.
  RecordShape regres_called, regres_settings, transform_data, set_up_x, predictand,
      frequency_predictors, call_phspc, frequency, year_as_index, non_forecast_years,
      frequency_year, nomiss, forecast_years, origins, origin, column_statistics, column,
      regression, call_stats, write_regression, forecasts, forecast_year, predictors,
      predictor_term;

  // What `line` is, for a message about a line found where another was due:
  // the name of the first shape it matches, or that it is none of them.
  std::string describe(std::string_view line) const;
};

const OutputLines& output_lines();

}  // namespace wolb2::tools
