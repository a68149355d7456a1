#pragma once

#include <QStringList>
#include <optional>

struct BlockerReport;
struct Platform;
struct OllamaSources;

// The drive a command-line mode acts on: the one named, else the one chosen in the window, else
// the first mounted volume labelled "storage".
std::optional<QString> chosenUuid(const std::optional<QString>& named, Platform& platform);

// One line per holder: what a detach does with it, its name and process id.
QStringList reportLines(const BlockerReport& report);

// What a detach of the chosen drive would meet right now, one line per fact; changes nothing.
QStringList planLines(const QStringList& arguments, Platform& platform,
                      const OllamaSources& ollama);

// Prints planLines for this process's arguments and the system's Ollama settings.
void printPlan(const QStringList& arguments, Platform& platform);
