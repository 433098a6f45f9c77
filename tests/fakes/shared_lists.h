#pragma once
// Empties the shared Daum lists (cafes, boards, articles, notifications, selection, memo boards), so a
// test starts and leaves them as a fresh program would have them.

#include "core/records.h"

namespace fakes {

inline void clearSharedLists()
{
    FreeListItems(CafeList);
    FreeListItems(BoardList);
    FreeListItems(ArticleList);
    FreeListItems(AlimiList);
    FreeListItems(SelectionList);
    MemoBoardList.clear();
}

} // namespace fakes
