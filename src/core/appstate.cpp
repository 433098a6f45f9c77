/*
 * Frees all popup slots without closing or deleting their windows.
 */
#include "core/appstate.h"

void ClearPopupSlots(TPopupSlots &popupSlots)
{
    for (auto &slot : popupSlots) {
        slot.Handle = nullptr;
        slot.Title.clear();
    }
}
