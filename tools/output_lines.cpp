#include "tools/output_lines.h"

#include "records/result_records.h"

namespace wolb2::tools {

namespace {

namespace result = records::result;

RecordShape trace(std::string_view layout, const char* name) {
  return RecordShape(layout, std::string("the \"") + name + "\" trace line");
}

}  // namespace

const OutputLines& output_lines() {
  static const OutputLines lines{
      RecordShape(result::HEADER_COPY, "a station header record"),
      RecordShape(result::DATE_IS, "the DATE IS record"),
      RecordShape(result::START, "the START record"),
      RecordShape(result::STATS, "a STATS record"),
      RecordShape(result::FREQS, "a FREQS record"),
      RecordShape(result::REGRE, "a REGRE record"),
      RecordShape(result::COEFS, "a COEFS record"),
      RecordShape(result::WOLBS, "a WOLBS record"),

      trace("('1ST LOOP: IYR=',I6,'IYFST=',I6,'IYLST=',I6,'OBSD=',G10.4)", "1ST LOOP"),
      trace("('SET UP DATA MASK IN LAST YEARS')", "SET UP DATA MASK"),
      trace("('CALLING GETMSK FROM WOLB2')", "CALLING GETMSK"),
      trace("('2ND LOOP: IYR=',I6,'IYFST=',I6,'IYLST=',I6,'OBSD=',G10.4)", "2ND LOOP"),
      trace("('CALLING STATS FROM WOLB2')", "CALLING STATS FROM WOLB2"),
      trace("('WOLB2: K1=',I6,'K2=',I6)", "WOLB2: K1="),
      trace("('CALLING REGRES FROM WOLB2')", "CALLING REGRES"),

      trace("('STATS SUBROUTINE CALLED')", "STATS SUBROUTINE CALLED"),
      trace("('CALLING PRCNTL FROM STATS')", "CALLING PRCNTL"),
      trace("('WORK(1)=AVG',G11.4,'WORK(2)=SD',G11.4,'WORK(3)=RMED',G11.4,'WORK(4)=PLOW',G11.4,"
            "'WORK(5)=PHI',G11.4)",
            "WORK(1)=AVG"),
      trace("('PRCNTL SUBROUTINE CALLED')", "PRCNTL SUBROUTINE CALLED"),
      trace("('CALLING TRNSFR FROM PRCNTL')", "CALLING TRNSFR"),
      trace("('CALLING QRSORT FROM PRCNTL')", "CALLING QRSORT"),
      trace("('TRNSFR SUBROUTINE CALLED')", "TRNSFR SUBROUTINE CALLED"),
      trace("(' TRNSFR: NUM=',I5,'OUT(NUM)=',G11.4)", "TRNSFR: NUM= OUT(NUM)="),
      trace("(' TRNSFR: I=',I5,'OUT(I)=',G11.4)", "TRNSFR: I="),
      trace("(' TRNSFR: NUM=',I5)", "TRNSFR: NUM="),

      trace("('REGRES SUBROUTINE CALLED')", "REGRES SUBROUTINE CALLED"),
      trace("(' REGRES: IFIRST=',I5,'ILAST=',I5,'NYWOLB=',I5,'NTREND=',I5,'NFIRST=',I5,"
            "'NLAST=',I5,'NDATA=',I5,'NPRED=',I5,'IYF=',I5)",
            "REGRES: IFIRST="),
      trace("('TRANSFORM DATA - CALL TRNSFR FROM REGRES')", "TRANSFORM DATA"),
      trace("('SET UP [X] ARRAY - CALL TRNSFR FROM REGRES')", "SET UP [X] ARRAY"),
      trace("('(NPRED+1)=',I5,'X(1,NPRED+1)=',G11.4,'NUM=',I5)", "(NPRED+1)="),
      trace("('FREQUENCY PREDICTORS - SIN(FREQ) + COS(FREQ)')", "FREQUENCY PREDICTORS"),
      trace("('CALL PHSPC FROM REGRES')", "CALL PHSPC"),
      trace("('IFREQ=',I5,'NFREQ=',I5,'NUM=',I5,'IFQ=',I5)", "IFREQ="),
      trace("('USE YEAR AS INDEX FOR COSINE AND SINE')", "USE YEAR AS INDEX"),
      trace("('NON-FORECAST YEARS: NFIRST=',I5,' TO IFIRST-1=',I5)", "NON-FORECAST YEARS"),
      trace("('IYEAR=',I5,'NUM=',I5,'IFQ=',I5,'FREQ(IFREQ)=',G11.4,'ARG=',G11.4,"
            "'X(NUM,IFQ)=',G11.4,'X(NUM,IFQ+1)=',G11.4)",
            "IYEAR= NUM="),
      trace("('NOMISS=',I5)", "NOMISS="),
      trace("('FORECAST YEARS: IFIRST=',I5,' TO NLAST=',I5)", "FORECAST YEARS"),
      trace("('LOOP OVR WOLB YEARS: IFIRST-1=',I5,' TO ILAST-1=',I5)", "LOOP OVR WOLB YEARS"),
      trace("('MLAST=',I5,'NFIRST=',I5,'MDATA=',I5,'NOMISS=',I5)", "MLAST="),
      trace("('CALCULATE MEANS AND STANDARD DEVIATIONS OF X ARRAY  ','NPRED+1=',I5)",
            "CALCULATE MEANS"),
      trace("('IPRED=',I5,'X(1,IPRED)=',G11.4,'AVG=',G11.4,'SD(IPRED)=',G11.4)",
            "IPRED= X(1,IPRED)="),
      trace("('PERFORM REGRESSION: X(1,NPRED+1)=',G11.4,'NOMISS=',I5,'NPRED=',I5,'MAXDAT=',I5)",
            "PERFORM REGRESSION"),
      trace("('CALL STATS FROM REGRES  NFIRST=',I5,'MLAST=',I5,'IYF=',I5,'WORK(1,IYF)=',G11.4)",
            "CALL STATS FROM REGRES"),
      trace("('WRITE OUT REGRESSION STATS')", "WRITE OUT REGRESSION STATS"),
      trace("('COMPUTE WOLBS, LOOP OVER WOLB YRS  MLAST+1=',I5,'MLAST+NYWOLB=',I5)",
            "COMPUTE WOLBS"),
      trace("('IYEAR=',I5,'IFIRST=',I5,'IYR=',I5,'WORK(1,1)=',G11.4,'WOLB=',G11.4)",
            "IYEAR= IFIRST="),
      trace("('LOOP OVER PREDICTORS: NPRED=',I5)", "LOOP OVER PREDICTORS"),
      trace("('IPRED=',I5,'WORK(IPRED,1)=',G11.4,'WORK(IPRED,IYR)=',G11.4,'WOLB=',G11.4)",
            "IPRED= WORK(IPRED,1)="),
  };
  return lines;
}

std::string OutputLines::describe(std::string_view line) const {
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
  for (const RecordShape* s : {&freqs, &coefs}) {
    for (std::size_t n = 0; n <= s->items(); ++n)
      if (s->matches(line, n)) return s->name();
  }
  for (const RecordShape* s : {&header_copy, &date_is, &start, &stats, &freqs, &regre, &coefs,
                               &wolbs, &first_loop, &second_loop}) {
    if (s->labelled(line)) return "a damaged line that begins as " + s->name() + " does";
  }
  return "a line that the program does not write (a damaged line or label)";
}

}  // namespace wolb2::tools
