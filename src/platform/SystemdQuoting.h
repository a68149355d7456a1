#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// systemd's quoting of environment values, undone without a shell: nothing is expanded.
// `systemctl show-environment` prints a value as it is when nothing in it is special to a shell,
// else as $'…' with C-style escapes; `systemctl show --property=Environment` prints each whole
// assignment as it is or in double quotes with backslash escapes.
namespace SystemdQuoting {

// One value decoded: plain text, '…' (taken literally), "…" and $'…' (backslash escapes
// \a \b \e \E \f \n \r \t \v \\ \' \" \? \$ \`, \xH[H] and \o[o[o]] as bytes of UTF-8,
// \uH[HHH] and \UH[HHHHHHH] as code points), and runs of these side by side. Blanks outside
// quotes belong to the value (systemd before version 247 printed values unquoted). Nothing when
// the text is malformed: an unclosed quote, an unknown or incomplete escape, a NUL or a code
// point that is none. Bytes that are not UTF-8 become U+FFFD, as in any file name Qt reads.
std::optional<QString> unquote(QStringView text);

// The blank-separated words of a list that `systemctl show` prints, each decoded as unquote
// decodes a value; nothing when one of them is malformed.
std::optional<QStringList> words(QStringView text);

// The value of the first line assigning variable in `systemctl show-environment` output, its
// quoting undone; empty when there is none or it is malformed.
QString environmentValue(const QString& listing, const QString& variable);

// The value variable is given among the assignments of `systemctl show --property=Environment
// UNIT` output, its quoting undone; empty when there is none or the line is malformed.
QString propertyEnvironmentValue(const QString& output, const QString& variable);

} // namespace SystemdQuoting
