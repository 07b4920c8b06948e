// The images of the interface by their file names ("record.png"), from the
// resources compiled into the program.
#pragma once
#include <QIcon>
#include <QPixmap>
#include <QString>

QPixmap imageNamed(const QString& name);
QIcon iconNamed(const QString& name);
