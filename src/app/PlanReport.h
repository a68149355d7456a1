#pragma once

#include <QStringList>

struct Platform;
struct OllamaSources;

// What a detach of the chosen drive would meet right now, one line per fact; changes nothing.
QStringList planLines(const QStringList& arguments, Platform& platform,
                      const OllamaSources& ollama);

// Prints planLines for this process's arguments and the system's Ollama settings.
void printPlan(const QStringList& arguments, Platform& platform);
