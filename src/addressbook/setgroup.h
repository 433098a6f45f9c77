#pragma once
// TFrmSetGroup, the group picker: a check list of every group, opened at a screen position.

#include "addressbook/addressstore.h"
#include "controls/SkinForm.h"

#include <QPoint>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

class TFrmSetGroup : public TSkinForm {
    Q_OBJECT

public:
    explicit TFrmSetGroup(QWidget *parent = nullptr);

    // One item per group, checked when its id is among the chosen ids.
    void ShowGroups(const RecordList<TGroupRec> &groups, const std::vector<std::string> &chosenIds);
    // The ids of the checked items, in list order.
    std::vector<std::string> CheckedIds() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::vector<std::string> ids_;
    QListWidget *ChkGroup = nullptr;
    QPushButton *BtnOk = nullptr;
};

// Opens the picker at the screen position with the groups, the chosen ones ticked. On OK the chosen
// ids become those ticked (in list order, possibly none) and the result is true; otherwise they are
// left alone and the result is false.
bool SelectGroups(QWidget *owner, const QPoint &position, std::vector<std::string> &chosenIds,
                  const RecordList<TGroupRec> &groups);
