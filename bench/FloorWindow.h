#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

// What any player's window has and an empty one lacks, for the floors of the comparison: a
// menu bar, a line of text and a status bar, so fonts.
inline void addPlayerWindowText(QMainWindow& window) {
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open..."));
    file->addAction(QStringLiteral("E&xit"));
    window.setCentralWidget(new QLabel(QStringLiteral("0:00")));
    window.statusBar()->showMessage(QStringLiteral("Stopped"));
}
