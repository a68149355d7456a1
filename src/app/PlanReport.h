#pragma once

#include <QStringList>

struct Platform;

// Prints, without changing anything, what a detach of the chosen drive would meet.
void printPlan(const QStringList& arguments, Platform& platform);
