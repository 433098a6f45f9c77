#pragma once
// TFrmSent: the sender numbers used so far ("sent.dat") with the user's own numbers from the
// settings, to pick one (double click) or delete the marked ones.
//
// The numbers are compared by their digits, so a line written with dashes and the same number from
// the settings are one row. The settings numbers are only shown: a deletion writes back only the
// lines of "sent.dat" that are left.

#include "controls/SkinForm.h"

#include <QImage>
#include <QString>

#include <string>
#include <vector>

class QLabel;
class QPushButton;
class THyperGrid;
struct TDataStore;

class TFrmSent : public TSkinForm {
    Q_OBJECT

public:
    // root: the folder of "sent.dat" ("" for the current directory).
    TFrmSent(const TDataStore &store, std::string root, QWidget *owner = nullptr);

    // Makes the first row holding the digits of number current; no match changes nothing.
    void SelectNumber(const std::string &number);
    // The chosen number, formatted, once the window closed with OK.
    const std::string &Result() const { return result_; }
    // The rows' numbers as listed.
    const std::vector<std::string> &Numbers() const { return numbers_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void HygDataFixedCellClick(int col, int row);
    void HygDataDblClick();
    bool HygDataDrawCell(QPainter &painter, int col, int row, const QRect &rect, bool selected);
    void BtnDelClick();
    void clearChecks();
    void showRows();

    const std::string root_;
    std::vector<std::string> numbers_;
    std::vector<bool> fromFile_; // the row is a line of "sent.dat"
    std::vector<bool> checked_;
    bool allChecked_ = false;
    std::string result_;
    QImage check_, checkClick_;
    QLabel *LblTitle = nullptr;
    THyperGrid *HygData = nullptr;
    QPushButton *BtnDel = nullptr;
};
