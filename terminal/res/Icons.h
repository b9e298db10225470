// The program's own icons, drawn in code.
#pragma once

#include <QIcon>
#include <QPixmap>

// IDR_MAINFRAME, IDI_LINK_UP or IDI_LINK_DOWN; any other id gives a null icon.
QPixmap KestrumPixmap(int id, int size = 16);
QIcon KestrumIcon(int id);
