/*
 * Builds the table of shapes for the lines of a forecast output file and puts a name to a line for
 * an error message. The table is one constant object, made on the first call of output_lines() and
 * shared by later callers. Each entry joins a layout constant from the records headers with the
 * words a message uses for it. describe() searches the same entries from strict to loose: whole
 * matches first, then the two records with a varying item count, then a mere label, and last a
 * fixed text.
 */
#include "tools/output_lines.h"

#include "records/result_records.h"
#include "records/trace_lines.h"

namespace wolb2::tools {

namespace {

namespace result = records::result;
namespace station_loop = records::trace::station_loop;
namespace stats = records::trace::stats;
namespace prcntl = records::trace::prcntl;
namespace trnsfr = records::trace::trnsfr;
namespace regres = records::trace::regres;

// Wraps the short name in the wording the messages need: a name of 1ST LOOP becomes: the "1ST
// LOOP" trace line. The result records bypass this helper and carry their full wording, article
// included.
RecordShape trace(std::string_view layout, const char* name) {
  return RecordShape(layout, std::string("the \"") + name + "\" trace line");
}

}  // namespace

// The reference stays valid until the program ends, so a caller may keep it. The language runs the
// initialisation of a local static once, even if several threads make the first call together.
const OutputLines& output_lines() {
  // The entries fill the members of OutputLines by position, in the order the header declares
  // them. The members share one type, so two entries swapped here would still compile and each
  // shape would then check lines against the other's layout.
  static const OutputLines lines{
      RecordShape(result::HEADER_COPY, "a station header record"),
      RecordShape(result::DATE_IS, "the DATE IS record"),
      RecordShape(result::START, "the START record"),
      RecordShape(result::STATS, "a STATS record"),
      RecordShape(result::FREQS, "a FREQS record"),
      RecordShape(result::REGRE, "a REGRE record"),
      RecordShape(result::COEFS, "a COEFS record"),
      RecordShape(result::WOLBS, "a WOLBS record"),

      trace(station_loop::FIRST_LOOP, "1ST LOOP"),
      trace(station_loop::MASK_LINE, "SET UP DATA MASK"),
      trace(station_loop::CALLING_GETMSK, "CALLING GETMSK"),
      trace(station_loop::SECOND_LOOP, "2ND LOOP"),
      trace(station_loop::CALLING_STATS, "CALLING STATS FROM WOLB2"),
      trace(station_loop::SUB_PERIOD, "WOLB2: K1="),
      trace(station_loop::CALLING_REGRES, "CALLING REGRES"),

      trace(stats::CALLED, "STATS SUBROUTINE CALLED"),
      trace(stats::CALLING_PRCNTL, "CALLING PRCNTL"),
      trace(stats::WORK_LINE, "WORK(1)=AVG"),
      trace(prcntl::CALLED, "PRCNTL SUBROUTINE CALLED"),
      trace(prcntl::CALLING_TRNSFR, "CALLING TRNSFR"),
      trace(prcntl::CALLING_QRSORT, "CALLING QRSORT"),
      trace(trnsfr::CALLED, "TRNSFR SUBROUTINE CALLED"),
      trace(trnsfr::KEPT, "TRNSFR: NUM= OUT(NUM)="),
      trace(trnsfr::SLOT, "TRNSFR: I="),
      trace(trnsfr::COUNT, "TRNSFR: NUM="),

      trace(regres::CALLED, "REGRES SUBROUTINE CALLED"),
      trace(regres::SIZES, "REGRES: IFIRST="),
      trace(regres::TRANSFORMING, "TRANSFORM DATA"),
      trace(regres::SETTING_UP, "SET UP [X] ARRAY"),
      trace(regres::PREDICTAND, "(NPRED+1)="),
      trace(regres::HEADING, "FREQUENCY PREDICTORS"),
      trace(regres::CALLING_PHSPC, "CALL PHSPC"),
      trace(regres::FREQUENCY, "IFREQ="),
      trace(regres::TIME_BASE, "USE YEAR AS INDEX"),
      trace(regres::FIT_YEARS, "NON-FORECAST YEARS"),
      trace(regres::FIT_YEAR, "IYEAR= NUM="),
      trace(regres::ROWS_BEFORE, "NOMISS="),
      trace(regres::FORECAST_YEARS, "FORECAST YEARS"),
      trace(regres::ORIGINS, "LOOP OVR WOLB YEARS"),
      trace(regres::ORIGIN, "MLAST="),
      trace(regres::COLUMNS, "CALCULATE MEANS"),
      trace(regres::COLUMN, "IPRED= X(1,IPRED)="),
      trace(regres::REGRESSION, "PERFORM REGRESSION"),
      trace(regres::CALLING_STATS, "CALL STATS FROM REGRES"),
      trace(regres::WRITING, "WRITE OUT REGRESSION STATS"),
      trace(regres::FORECASTS, "COMPUTE WOLBS"),
      trace(regres::FORECAST_YEAR, "IYEAR= IFIRST="),
      trace(regres::PREDICTOR_LOOP, "LOOP OVER PREDICTORS"),
      trace(regres::PREDICTOR_TERM, "IPRED= WORK(IPRED,1)="),
  };
  return lines;
}

// The first hit ends the search, so the order of the loops decides the answer: a line that fits a
// shape whole is named as that record before its label alone is looked at, and is not called
// damaged.
std::string OutputLines::describe(std::string_view line) const {
  // FREQS and COEFS are missing from this list because their match also depends on how many items
  // the line holds; the next loop tries them.
  for (const RecordShape* s : {&header_copy,
                               &date_is,
                               &start,
                               &stats,
                               &regre,
                               &wolbs,
                               &first_loop,
                               &mask_line,
                               &calling_getmsk,
                               &second_loop,
                               &calling_stats,
                               &sub_period,
                               &calling_regres,
                               &stats_called,
                               &calling_prcntl,
                               &work_line,
                               &prcntl_called,
                               &calling_trnsfr,
                               &calling_qrsort,
                               &trnsfr_called,
                               &trnsfr_kept,
                               &trnsfr_slot,
                               &trnsfr_count,
                               &regres_called,
                               &regres_settings,
                               &transform_data,
                               &set_up_x,
                               &predictand,
                               &frequency_predictors,
                               &call_phspc,
                               &frequency,
                               &year_as_index,
                               &non_forecast_years,
                               &frequency_year,
                               &nomiss,
                               &forecast_years,
                               &origins,
                               &origin,
                               &column_statistics,
                               &column,
                               &regression,
                               &call_stats,
                               &write_regression,
                               &forecasts,
                               &forecast_year,
                               &predictors,
                               &predictor_term}) {
    if (s->matches(line)) return s->name();
  }
  // The item count of the line is not known here, so each count from 0 up to and including the
  // shape's maximum is tried. A FREQS line with 3 items is found at n = 3, if no smaller count
  // fits.
  for (const RecordShape* s : {&freqs, &coefs}) {
    for (std::size_t n = 0; n <= s->items(); ++n)
      if (s->matches(line, n)) return s->name();
  }
  // Only a line that fits no shape whole gets here. The list holds the result records and the two
  // loop headings; a damaged line of another trace shape falls through to the general text below.
  for (const RecordShape* s : {&header_copy, &date_is, &start, &stats, &freqs, &regre, &coefs,
                               &wolbs, &first_loop, &second_loop}) {
    if (s->labelled(line)) return "a damaged line that begins as " + s->name() + " does";
  }
  // The fallback makes the result non-empty for each line, an empty one included, so a message can
  // be built around it without a test.
  return "a line that the program does not write (a damaged line or label)";
}

}  // namespace wolb2::tools
