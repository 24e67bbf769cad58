// SPDX-License-Identifier: MIT
// window_placement.h: puts a window in the middle of the free area of a screen.
#pragma once

class QScreen;
class QWidget;

namespace orbenza {

// Moves window so that its frame is centred in the screen's available
// geometry (the screen less task bars and docks). The frame is what the
// toolkit knows of it at the time: on Windows its real size once the window
// exists, under X11 often only the client area until the window manager has
// framed it. A window larger than the area keeps its top left corner inside
// it. The window is put on that screen first, then moved. A window that
// exists but has not shown yet is centred once more at its first exposure
// if its frame has changed by then (an X11 window manager frames it only as
// it maps it). Without a screen the window stays where it is.
void CentreOnScreen(QWidget& window, QScreen* screen);

// The screen a window that belongs to owner opens on: the one holding the
// middle of the owner's frame, else the screen the toolkit gives the owner;
// the primary screen when there is no owner.
QScreen* ScreenOfOwner(const QWidget* owner);

} // namespace orbenza
