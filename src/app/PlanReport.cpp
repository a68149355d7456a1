#include "PlanReport.h"

#include "Output.h"

void printPlan(const QStringList&, Platform&) {
    printLine(QStringLiteral("no volume"));
}
