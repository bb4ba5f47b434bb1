/*
 * Checks the texts shown to the user and the names and key values derived from declarations, all
 * on fixed values without touching a file.
 */
#include <gtest/gtest.h>

#include "storage/errors.h"
#include "storage/records.h"

namespace veska::storage {
namespace {

TEST(ErrorReport, TwelveHourClockAndTexts) {
  LocalDateTime t{2026, 3, 7, 13, 5, 0, 0};
  std::string report = ComposeErrorReport(FatalError(36, "ERROR IN OPEN"), t);
  EXPECT_EQ(report,
            "MORVENT VESKA 1.0  3/07/26  1:05 PM\r\nERROR IN OPEN\r\nERROR CODE:36 INVALID DATA "
            "FILE\r\nDOS ERROR :0 \r\n");
  // Hour 0 is printed as 0, not 12, and is padded with a blank.
  t.hour = 0;
  t.minute = 20;
  EXPECT_NE(ComposeErrorReport(FatalError(36, "X"), t).find(" 0:20 AM"), std::string::npos);
  t.year = 2005;  // the year keeps two digits
  EXPECT_NE(ComposeErrorReport(FatalError(36, "X"), t).find(" 3/07/05  0:20 AM"),
            std::string::npos);
  EXPECT_EQ(ErrorText(0), "");
  EXPECT_EQ(ErrorText(35), "RECORD NOT FOUND");
  EXPECT_EQ(ErrorText(74), "UNKNOWN ERROR");
}

TEST(Records, KeyFileNamesAndValues) {
  EXPECT_EQ(KeyFileDosName("DAT\\PHRASE.DAT", 1), "DAT\\PHRASE.K01");
  // The key number is written in hexadecimal, so 10 gives 0A.
  EXPECT_EQ(KeyFileDosName("DAT\\PHRASE.DAT", 10), "DAT\\PHRASE.K0A");
  EXPECT_EQ(HostPath("DAT\\PHRASE.DAT"), "DAT/PHRASE.DAT");
  PhraseRecord phr;
  AssignText(phr.PHR_RUSS1(), "abc");
  // Index 1 is the second key; its value is upper-cased and padded with blanks.
  EXPECT_EQ(KeyValue(PhraseDecl().keys[1], phr.data).substr(0, 4), "ABC ");
}

}  // namespace
}  // namespace veska::storage
