#pragma once
// TFrmList: the numbers one sent message went to, with their address-book names; a double click
// picks one.

#include "controls/SkinForm.h"
#include "sms/senthistory.h"

#include <string>
#include <vector>

class THyperGrid;

class TFrmList : public TSkinForm {
    Q_OBJECT

public:
    TFrmList(std::vector<std::string> numbers, PersonNameLookup nameOf, QWidget *owner = nullptr);

    // The chosen number, formatted, once the window closed with OK.
    const std::string &Result() const { return result_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void HygDataDblClick();
    bool HygDataDrawCell(QPainter &painter, int col, int row, const QRect &rect, bool selected);

    std::vector<std::string> numbers_;
    PersonNameLookup nameOf_;
    std::string result_;
    THyperGrid *HygData = nullptr;
};

// Shows the numbers of fileName (one a line; none when the file is missing) with the window's
// top-left corner at (x, y). number: empty, or on OK the chosen number formatted.
void ShowRecipientList(QWidget *owner, const std::string &fileName, int x, std::string &number, int y,
                       const PersonNameLookup &nameOf = {});
