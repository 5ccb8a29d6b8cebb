#pragma once

#include <QString>

namespace vexlo {

// Names read from a disk become path components of the copy: a file name, a
// folder name, the last part of a recycle-bin "$I" path, a volume caption.
// This is the one place where such a name is made harmless, at every join;
// the text shown in the tree stays as it was.
//   "/", "\" and NUL become "_", a lone surrogate U+FFFD;
//   "", "." and ".." become "_", "_." and "_..";
//   more than 255 bytes (UTF-8) is shortened, keeping the extension.
QString SafePathComponent(const QString& name);

// The form of a safe name that Windows file systems take, for a target that
// refused it (FAT and exFAT sticks, NTFS mounted with windows_names): the
// characters " * : < > ? | and controls become "_", so do trailing dots and
// spaces, and a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, alone or
// before a dot) gets "_" after it. A name without any of these is returned
// as it is.
QString WindowsSafeName(const QString& safeName);

// The forms a safe name is tried in, one after the other, while a target
// refuses it: the name itself, its Windows-safe form, and that form with
// every character outside printable ASCII written as "%XX" of its UTF-8
// bytes (FAT mounted without UTF-8 names, FUSE FAT drivers). Forms equal to
// an earlier one are left out.
QStringList TargetNameForms(const QString& safeName);

// The k-th name (k >= 2) for a `safeName` that is taken in its folder:
// "name (2).ext", "name (3).ext", …; the stem is shortened so the result
// still fits kMaxComponentBytes. k = 1 gives safeName itself.
QString NumberedName(const QString& safeName, int k);

// The longest component a Linux file system takes, in bytes.
constexpr int kMaxComponentBytes = 255;

// The real path of an existing folder (symbolic links resolved, no trailing
// "/"); empty when it does not exist or is not a directory.
QString RealFolderPath(const QString& folder);

} // namespace vexlo
