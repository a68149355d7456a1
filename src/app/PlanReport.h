#pragma once

#include <QCoroTask>
#include <QStringList>
#include <optional>

struct BlockerReport;
struct Platform;
struct OllamaSources;

// The drive a command-line mode acts on: the one named, else the one chosen in the window, else
// the first mounted volume labelled "storage".
std::optional<QString> chosenUuid(const std::optional<QString>& named, Platform& platform);

// One line per holder: what a detach does with it, its name and process id; for what the kernel
// holds the disk with, and for holders the scan did not see (see holdsUnseen), what they are
// and what to do about them.
QStringList reportLines(const BlockerReport& report, bool diskHeld = false);

// reportLines for a scan of a whole disk by device number; a failed scan is said on standard
// error.
QStringList diskReportLines(const BlockerReport& report, bool diskHeld);

// What a detach of the chosen drive would meet right now, one line per fact; changes nothing.
// Where Ollama keeps its models is awaited only once the drive's scan is under way: asking the
// service manager takes as long as a good part of the scan.
QStringList planLines(const QStringList& arguments, Platform& platform,
                      QCoro::Task<OllamaSources> ollama);
// The same with the sources known already.
QStringList planLines(const QStringList& arguments, Platform& platform, OllamaSources ollama);

// Prints planLines for this process's arguments and the system's Ollama settings.
void printPlan(const QStringList& arguments, Platform& platform);
