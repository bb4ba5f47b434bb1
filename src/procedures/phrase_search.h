// F7 in the phrase lists: asks for a text in a small window and moves the bar to the next
// phrase of the list's order, round from the start, whose English or Russian wording
// contains it (storage::PhraseContains: case and ё/е aside, the halves as one line).
// Enter on an empty text searches again for the last one; when no phrase matches, the
// list beeps and says so on its message line.
#pragma once

#include "patterns/browse.h"

namespace veska {

inline constexpr key::Code kPhraseSearchKey = key::F(7);

// Makes F7 search the list, which shows its messages in display field `message_display`.
void AddPhraseSearch(BrowseParams& params, int message_display);

}  // namespace veska
