#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What one start of the executable does, recognised in a fixed order.
enum class Mode { plan, help, version, loginItem, detach, reattach, snapshot, normal };

struct ModeChoice {
    Mode mode = Mode::normal;
    QString value;         // the login-item value or the snapshot path
    bool force = false;    // detach: straight to the forced unmount
    bool powerOff = false; // detach: power the drive off once it is released
    bool operator==(const ModeChoice&) const = default;
};

// "--plan" anywhere wins; then "--help", "--version"; then "--login-item" with a value;
// "--detach" (with "--force" and "--power-off" anywhere), "--reattach"; then "--snapshot" with a
// path. A keyword without its value is ignored. The list includes the program path.
ModeChoice chooseMode(const QStringList& arguments);

// The value that follows the first argument equal to keyword, if there is one.
std::optional<QString> valueAfter(const QStringList& arguments, const QString& keyword);

// The drive named after keyword: the argument that follows it unless that looks like another
// option ("--force" and "--power-off" are passed over); nothing when there is none.
std::optional<QString> uuidAfter(const QStringList& arguments, const QString& keyword);

// What --help prints.
QString usage();
