#include "patterns/browse.h"

namespace veska {

RecordFile& FileOf(Program& program, ListFile file) {
  return file == ListFile::kPhrase ? program.PHRASE : program.AFFEKT;
}

void RunBrowse(Program&, const BrowseSpec&) {}

}  // namespace veska
