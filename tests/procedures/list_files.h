// What the list fixtures share: the scratch data files opened (or created) and phrase
// numbers as the lists show them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "patterns/storage_record_file.h"

namespace veska::testing {

// Opens both data files of `files`, creating those that do not exist yet.
inline void OpenOrCreate(ProgramFiles& files) {
  for (RecordFile* f :
       {static_cast<RecordFile*>(&files.PHRASE), static_cast<RecordFile*>(&files.AFFEKT)}) {
    int code = f->OPEN();
    if (code != 0) code = f->CREATE();
    EXPECT_EQ(code, 0);
  }
}

// A phrase number as five digits with leading zeros.
inline std::string Num(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%05d", n);
  return text;
}

}  // namespace veska::testing
