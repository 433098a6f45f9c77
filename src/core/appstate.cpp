#include "core/appstate.h"

int StartupStage = 0;
bool ExitFlag = false;
std::string CalendarTimeZone = "Asia/Seoul";
std::array<TPopupSlot, PopupSlotCount> PopupSlots;
std::vector<std::string> AlarmList;

namespace {
ScheduleItemLookup &lookupSlot()
{
    static ScheduleItemLookup lookup;
    return lookup;
}
} // namespace

void ClearPopupSlots()
{
    for (auto &slot : PopupSlots) {
        slot.Handle = nullptr;
        slot.Title.clear();
    }
}

void SetScheduleItemLookup(ScheduleItemLookup lookup)
{
    lookupSlot() = std::move(lookup);
}

const ScheduleItemLookup &FindScheduleItem()
{
    return lookupSlot();
}
