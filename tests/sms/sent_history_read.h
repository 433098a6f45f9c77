#pragma once
// The sent history the send routine wrote into a home folder, as the program reads it back.

#include "sms/senthistory.h"

#include <QString>

inline RecordList<TSentItem> readSentHistory(const QString &home)
{
    RecordList<TSentItem> list;
    LoadHistoryIndex(home.toStdString(), SentHistoryFolder, list);
    return list;
}
