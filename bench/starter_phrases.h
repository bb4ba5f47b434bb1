// The starter dictionary's phrases as the hearing benches speak them: data/phrases.tsv
// (number, English, Russian, affect; a header line first), the English in code page 866 for
// the grammar and in UTF-8 for espeak-ng.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "learning/answer_check.h"

namespace veska::bench {

struct StarterPhrase {
  int number = 0;
  std::string english;  // code page 866
  std::string utf8;     // the same, as espeak-ng reads it
  std::string affect;
};

inline std::vector<StarterPhrase> ReadStarterPhrases(const std::string& path) {
  std::ifstream in(path);
  std::vector<StarterPhrase> phrases;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::stringstream fields(line);
    for (std::string column; std::getline(fields, column, '\t');) columns.push_back(column);
    if (columns.size() < 4 || columns[1].empty()) continue;
    phrases.push_back({std::atoi(columns[0].c_str()), learning::AnswerFromUtf8(columns[1]),
                       columns[1], columns[3]});
  }
  return phrases;
}

}  // namespace veska::bench
