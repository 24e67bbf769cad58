// SPDX-License-Identifier: MIT
// frm_about.h: the modal About window with the game's title, a ball and the dedication.
#pragma once

#include <QDialog>

class QKeyEvent;
class QShowEvent;
class QLabel;
class QPushButton;

namespace orbenza {

// Holds no state; each opening is a new instance that sets its dedication
// while it loads.
class frmAbout : public QDialog {
    Q_OBJECT

public:
    explicit frmAbout(QWidget* parent = nullptr);

protected:
    // OK is the cancel button as well, so Esc presses it.
    void keyPressEvent(QKeyEvent* event) override;
    // Centres the window on the screen its parent is on.
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();
    void cmdOK_Click();

    QLabel* picIcon = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lbl = nullptr;
    QPushButton* cmdOK = nullptr;
};

// The toolbar's About: shows a new modal frmAbout that belongs to parent
// (which keeps it out of the task bar; the window centres itself on the
// screen the main window is on), and returns once it has closed and been
// destroyed.
void ShowAbout(QWidget* parent);

} // namespace orbenza
