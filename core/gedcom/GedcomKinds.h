#pragma once

#include <QString>

// Event and fact kinds that GEDCOM 5.5.1 has no tag for. Such a kind is written as the standard's
// generic structure ("EVEN" for events, "FACT" for facts) with the kind's name as its TYPE, and read
// back from that form as well as from its own tag.
namespace GedcomKinds {

// The TYPE text for a kind's own tag ("MISE" gives "Military Service"); empty for GEDCOM 5.5.1 tags.
[[nodiscard]] QString typeForTag(const QString& tag);
// The kind's own tag for a TYPE text (its name in any case, or the tag itself); empty for others.
[[nodiscard]] QString tagForType(const QString& type);

// A name's TYPE word for the database's kind of additional name: GEDCOM 5.5.1's words where it has
// them ("maiden", "aka", "married"), plain English ones for the kinds it lacks; empty for a number
// no kind has.
[[nodiscard]] QString wordForNameType(int type);
// The kind for a TYPE word in any case, or -1 for a word of no kind (a custom one, "immigrant").
[[nodiscard]] int nameTypeForWord(const QString& word);
// The kind of a further name of no particular kind: what a NAME without TYPE reads as.
inline constexpr int kOtherNameType = 2;

// Whether a surname prefix is a particle ("de", "van der", "d'"): GEDCOM writes it with the surname
// between the slashes ("Jean /de Martin/"), while a middle name ("Maria") goes with the given names.
[[nodiscard]] bool isSurnameParticle(const QString& prefix);

} // namespace GedcomKinds
