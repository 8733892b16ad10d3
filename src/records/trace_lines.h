// The trace lines of the program's routines: the layouts they write them
// with, into the output file or on the console, in the order each routine
// writes them. The result tools check every line of an output file against
// these same layouts, so a trace line has one definition that both sides
// follow, as the result records have (result_records.h).
#pragma once

#include <string_view>

namespace wolb2::records::trace {

// WOLB2 and its station loop.
namespace station_loop {

// The name of the output file, on the console, once for the run and after
// every forecast station.
inline constexpr std::string_view OUTPUT_FILENAME = "(' OUTPUT FILENAME IS:',2X,A12)";
// The station's data file, on the console.
inline constexpr std::string_view READING = "('READING INPUT DATA FILE:  ',A12)";
// Every year of the station's data: its slot, IYFST, IYLST, OBSD.
inline constexpr std::string_view FIRST_LOOP =
    "('1ST LOOP: IYR=',I6,'IYFST=',I6,'IYLST=',I6,'OBSD=',G10.4)";
inline constexpr std::string_view MASK_LINE = "('SET UP DATA MASK IN LAST YEARS')";
inline constexpr std::string_view CALLING_GETMSK = "('CALLING GETMSK FROM WOLB2')";
// Every year after the data up to the last forecast year, filled.
inline constexpr std::string_view SECOND_LOOP =
    "('2ND LOOP: IYR=',I6,'IYFST=',I6,'IYLST=',I6,'OBSD=',G10.4)";
inline constexpr std::string_view CALLING_STATS = "('CALLING STATS FROM WOLB2')";
// A sub-period, clipped to the station's data years: K1, K2.
inline constexpr std::string_view SUB_PERIOD = "('WOLB2: K1=',I6,'K2=',I6)";
inline constexpr std::string_view CALLING_REGRES = "('CALLING REGRES FROM WOLB2')";

}  // namespace station_loop

// STATS: its first line, the line before the percentiles, and the five
// results after the STATS record.
namespace stats {

inline constexpr std::string_view CALLED = "('STATS SUBROUTINE CALLED')";
inline constexpr std::string_view CALLING_PRCNTL = "('CALLING PRCNTL FROM STATS')";
inline constexpr std::string_view WORK_LINE =
    "('WORK(1)=AVG',G11.4,'WORK(2)=SD',G11.4,'WORK(3)=RMED',G11.4,'WORK(4)=PLOW',G11.4,"
    "'WORK(5)=PHI',G11.4)";

}  // namespace stats

// PRCNTL's three lines.
namespace prcntl {

inline constexpr std::string_view CALLED = "('PRCNTL SUBROUTINE CALLED')";
inline constexpr std::string_view CALLING_TRNSFR = "('CALLING TRNSFR FROM PRCNTL')";
inline constexpr std::string_view CALLING_QRSORT = "('CALLING QRSORT FROM PRCNTL')";

}  // namespace prcntl

// TRNSFR: its first line, the line of each value kept (with the mask: NUM,
// OUT(NUM)), of each slot (every slot: I, OUT(I)) and its count (NUM).
namespace trnsfr {

inline constexpr std::string_view CALLED = "('TRNSFR SUBROUTINE CALLED')";
inline constexpr std::string_view KEPT = "(' TRNSFR: NUM=',I5,'OUT(NUM)=',G11.4)";
inline constexpr std::string_view SLOT = "(' TRNSFR: I=',I5,'OUT(I)=',G11.4)";
inline constexpr std::string_view COUNT = "(' TRNSFR: NUM=',I5)";

}  // namespace trnsfr

// PHSPC's two lines, on the console.
namespace phspc {

inline constexpr std::string_view CALLED = "('PHSPC SUBROUTINE CALLED')";
inline constexpr std::string_view LINE =
    "('PHSPC: IPHASE=',I5,'ITIME=',I5,'MFIRST=',I5,'MLAST=',I5,'IYEAR=',I5,'FACTOR=',F9.4,"
    "'IDAY(IMONTH)=',I5,'IMONTH=',I5,'JD=',I9,'JD0=',I9)";

}  // namespace phspc

// REGRES, stage by stage.
namespace regres {

// The frame: its first line, the sizes it derives, the transformation, and
// the predictand column (NPRED+1, its first value, the count).
inline constexpr std::string_view CALLED = "('REGRES SUBROUTINE CALLED')";
inline constexpr std::string_view SIZES =
    "(' REGRES: IFIRST=',I5,'ILAST=',I5,'NYWOLB=',I5,'NTREND=',I5,'NFIRST=',I5,'NLAST=',I5,"
    "'NDATA=',I5,'NPRED=',I5,'IYF=',I5)";
inline constexpr std::string_view TRANSFORMING = "('TRANSFORM DATA - CALL TRNSFR FROM REGRES')";
inline constexpr std::string_view SETTING_UP = "('SET UP [X] ARRAY - CALL TRNSFR FROM REGRES')";
inline constexpr std::string_view PREDICTAND = "('(NPRED+1)=',I5,'X(1,NPRED+1)=',G11.4,'NUM=',I5)";

// The frequency predictors: the heading, the call of PHSPC, and for every
// frequency its numbers, the time base, the years before the forecast
// period (each with its argument and its cosine and sine), the rows so far
// and the forecast years.
inline constexpr std::string_view HEADING = "('FREQUENCY PREDICTORS - SIN(FREQ) + COS(FREQ)')";
inline constexpr std::string_view CALLING_PHSPC = "('CALL PHSPC FROM REGRES')";
inline constexpr std::string_view FREQUENCY = "('IFREQ=',I5,'NFREQ=',I5,'NUM=',I5,'IFQ=',I5)";
inline constexpr std::string_view TIME_BASE = "('USE YEAR AS INDEX FOR COSINE AND SINE')";
inline constexpr std::string_view FIT_YEARS =
    "('NON-FORECAST YEARS: NFIRST=',I5,' TO IFIRST-1=',I5)";
inline constexpr std::string_view FIT_YEAR =
    "('IYEAR=',I5,'NUM=',I5,'IFQ=',I5,'FREQ(IFREQ)=',G11.4,'ARG=',G11.4,'X(NUM,IFQ)=',G11.4,"
    "'X(NUM,IFQ+1)=',G11.4)";
inline constexpr std::string_view ROWS_BEFORE = "('NOMISS=',I5)";
inline constexpr std::string_view FORECAST_YEARS = "('FORECAST YEARS: IFIRST=',I5,' TO NLAST=',I5)";

// The origins: the loop, then at every origin its numbers, the column
// statistics (a heading and a line per column), the fit, the call of the
// station statistics and the regression records.
inline constexpr std::string_view ORIGINS =
    "('LOOP OVR WOLB YEARS: IFIRST-1=',I5,' TO ILAST-1=',I5)";
inline constexpr std::string_view ORIGIN = "('MLAST=',I5,'NFIRST=',I5,'MDATA=',I5,'NOMISS=',I5)";
inline constexpr std::string_view COLUMNS =
    "('CALCULATE MEANS AND STANDARD DEVIATIONS OF X ARRAY  ','NPRED+1=',I5)";
inline constexpr std::string_view COLUMN =
    "('IPRED=',I5,'X(1,IPRED)=',G11.4,'AVG=',G11.4,'SD(IPRED)=',G11.4)";
inline constexpr std::string_view REGRESSION =
    "('PERFORM REGRESSION: X(1,NPRED+1)=',G11.4,'NOMISS=',I5,'NPRED=',I5,'MAXDAT=',I5)";
inline constexpr std::string_view CALLING_STATS =
    "('CALL STATS FROM REGRES  NFIRST=',I5,'MLAST=',I5,'IYF=',I5,'WORK(1,IYF)=',G11.4)";
inline constexpr std::string_view WRITING = "('WRITE OUT REGRESSION STATS')";

// The forecasts from an origin: the loop, and for every year its start and
// each predictor's term.
inline constexpr std::string_view FORECASTS =
    "('COMPUTE WOLBS, LOOP OVER WOLB YRS  MLAST+1=',I5,'MLAST+NYWOLB=',I5)";
inline constexpr std::string_view FORECAST_YEAR =
    "('IYEAR=',I5,'IFIRST=',I5,'IYR=',I5,'WORK(1,1)=',G11.4,'WOLB=',G11.4)";
inline constexpr std::string_view PREDICTOR_LOOP = "('LOOP OVER PREDICTORS: NPRED=',I5)";
inline constexpr std::string_view PREDICTOR_TERM =
    "('IPRED=',I5,'WORK(IPRED,1)=',G11.4,'WORK(IPRED,IYR)=',G11.4,'WOLB=',G11.4)";

}  // namespace regres

}  // namespace wolb2::records::trace
