// SPDX-License-Identifier: MIT
// frm_data_grid.h: the modal high-scores window, one row of name and score per table slot.
#pragma once

#include <QDialog>

#include <array>

#include "score_table.h"

class QKeyEvent;
class QShowEvent;
class QLabel;
class QPushButton;

namespace orbenza {

// Lists slots 1..15 of the score table under the headings Ime (name) and
// Skor (score). The window only reads the table, and only while it loads;
// each opening is a new instance that builds its rows afresh.
class frmDataGrid : public QDialog {
    Q_OBJECT

public:
    explicit frmDataGrid(const ScoreTable& table, QWidget* parent = nullptr);

protected:
    // The window has no cancel button, so Esc must not close it.
    void keyPressEvent(QKeyEvent* event) override;
    // Centres the window on the screen its parent is on.
    void showEvent(QShowEvent* event) override;

private:
    static constexpr int Rows = 15;

    void Form_Load(const ScoreTable& table);
    void Command1_Click();

    QLabel* Ime = nullptr;
    QLabel* Skor = nullptr;
    // Element 0 of each is the hidden template the rows 1..15 are made from.
    std::array<QLabel*, Rows + 1> N{};
    std::array<QLabel*, Rows + 1> R{};
    QPushButton* Command1 = nullptr;
};

// The toolbar's Scores: shows the table in a new modal frmDataGrid that
// belongs to parent (which keeps it out of the task bar; the window centres
// itself on the screen the main window is on), and returns once it has
// closed and been destroyed.
void ShowScores(const ScoreTable& table, QWidget* parent);

} // namespace orbenza
