/*
 * Follows the walk of a copy with a stack of open folders, so everything is made relative to an
 * open parent. start puts the chosen folder at the bottom. enter matches a walk path against the
 * stack, leaves the levels that differ and opens those still needed; makeChild goes through enter
 * for the parent and then pushes the new folder. A folder that cannot be made goes into lost_,
 * which enter consults before it opens anything. The pointer enter returns belongs to the stack
 * and ends when that level is left.
 */
#include "output/CopyFolders.h"

#include "output/SafeName.h"

#include <QStringList>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace vexlo {

namespace {

// How many numbered names are tried before a name is given up.
constexpr int kMaxNumberedNames = 10000;

QStringList componentsOf(const QString& relative)
{
    return relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

QString SystemReason(int error)
{
    // strerror gives text in the locale's encoding and may reuse its buffer, so it is decoded and
    // copied at once.
    return QString::fromLocal8Bit(std::strerror(error));
}

void CopyFolders::start(OutputFolder root, const QString& rootPath)
{
    // Levels of an earlier copy get their times, and its lost folders are forgotten, before
    // rootPath_ changes.
    finish();
    // The closing "/" makes prefix tests match whole components: with "/a/b/" as root, "/a/bc/x"
    // lies outside.
    rootPath_ = rootPath.endsWith(QLatin1Char('/')) ? rootPath : rootPath + QLatin1Char('/');
    auto top = std::make_unique<Folder>();
    top->folder = std::move(root);
    top->folder.removeStaleTemps();
    stack_.push_back(std::move(top));
}

void CopyFolders::finish()
{
    leaveTo(0);
    lost_.clear();
}

void CopyFolders::leaveTo(size_t depth)
{
    while (stack_.size() > depth) {
        const Folder& level = *stack_.back();
        // Only makeChild gives a level times; the chosen folder and levels reopened by enter have
        // none to set.
        if (level.times)
            level.folder.setTimes(level.times->times);
        stack_.pop_back();
    }
}

QString CopyFolders::relative(const QString& path) const
{
    return path.startsWith(rootPath_) ? path.mid(rootPath_.size()) : path;
}

QString CopyFolders::lostReason(const QStringList& components) const
{
    if (lost_.isEmpty())
        return QString();
    // The prefix grows as "a/", then "a/b/", the same form as the keys of lost_, so a lost "a/b/"
    // also answers for "a/b/c/".
    QString prefix;
    for (const QString& component : components) {
        prefix += component + QLatin1Char('/');
        const auto it = lost_.constFind(prefix);
        if (it != lost_.constEnd())
            return it.value();
    }
    return QString();
}

CopyFolders::Folder* CopyFolders::enter(const QString& path, QString* reason)
{
    if (stack_.empty() || !path.startsWith(rootPath_)) {
        *reason = QStringLiteral("不在目标文件夹内");
        return nullptr;
    }
    const QStringList components = componentsOf(path.mid(rootPath_.size()));
    const QString lost = lostReason(components);
    if (!lost.isEmpty()) {
        *reason = lost;
        return nullptr;
    }
    // Level 0 is the chosen folder, so stack_[n] pairs with components[n - 1]. With root, a, b, c
    // open and "a/b/d/" asked for, kept stops at 3, c is left and the loop opens d.
    size_t kept = 1;
    while (kept < stack_.size() && int(kept) <= components.size() && stack_[kept]->name == components[int(kept) - 1])
        ++kept;
    leaveTo(kept);
    for (int i = int(kept) - 1; i < components.size(); ++i) {
        int error = 0;
        OutputFolder next = stack_.back()->folder.openChild(components[i], &error);
        if (!next.isOpen()) {
            *reason = QStringLiteral("文件夹无法打开：") + SystemReason(error);
            // Levels opened before the failure stay on the stack; they are a true part of the
            // path, and the next call can keep them.
            return nullptr;
        }
        auto level = std::make_unique<Folder>();
        level->name = components[i];
        level->folder = std::move(next);
        stack_.push_back(std::move(level));
    }
    return stack_.back().get();
}

QString CopyFolders::makeChild(const QString& parentPath, const QString& safeName,
                               const std::optional<KeptTimes>& times, QString* failure)
{
    failure->clear();
    QString reason;
    Folder* parent = enter(parentPath, &reason);
    if (!parent) {
        // Below a folder that is lost already: the files say so, one by one.
        return parentPath + safeName + QLatin1Char('/');
    }
    int error = 0;
    const QStringList forms = TargetNameForms(safeName);
    int form = 0;
    QString base = safeName;
    for (int k = 1; k <= kMaxNumberedNames; ++k) {
        const QString name = NumberedName(base, k);
        if (parent->claimed.contains(name))
            continue;
        // Claimed before the attempt, so a name that fails is not tried again, by this loop or by
        // claimFileName.
        parent->claimed.insert(name);
        bool made = false;
        error = 0;
        OutputFolder folder = parent->folder.makeChild(name, &made, &error);
        if (!folder.isOpen()) {
            // Taken by a file or a link: the next name. Refused as a name:
            // its next form. Anything else: lost.
            if (error == ENOTDIR || error == ELOOP)
                continue;
            if (MayBeRefusedName(error) && form + 1 < forms.size()) {
                // safeName was the first form, so the index moves on before it is read. Setting k
                // to 0 lets the loop restart at 1, the new form without a number. form only grows,
                // so the restarts end.
                base = forms.at(++form);
                k = 0;
                continue;
            }
            break;
        }
        // Two source folders are never merged into one: a folder this copy
        // made for another one, met again under this name, is not taken.
        if (!made && placedUnderAnotherName(*parent, name))
            continue;
        notePlaced(*parent, name);
        if (!made)
            folder.removeStaleTemps();  // an earlier run's, in the folder it is completing
        // enter left the parent on top of the stack, so the new level lands directly above it.
        auto level = std::make_unique<Folder>();
        level->name = name;
        level->folder = std::move(folder);
        level->times = times;
        stack_.push_back(std::move(level));
        return parentPath + name + QLatin1Char('/');
    }
    const QString path = parentPath + safeName + QLatin1Char('/');
    *failure = QStringLiteral("文件夹无法创建：") + (error ? SystemReason(error) : QStringLiteral("名称都已占用"));
    // The key is relative and ends with "/", as lostReason builds its prefixes.
    lost_.insert(relative(path), *failure);
    return path;
}

void CopyFolders::notePlaced(Folder& folder, const QString& name)
{
    // "Docs" and "docs" share one key while the values keep their exact spelling, so both can be
    // held.
    folder.placed.insert(name.toCaseFolded(), name);
}

bool CopyFolders::placedUnderAnotherName(const Folder& folder, const QString& name)
{
    const auto range = folder.placed.equal_range(name.toCaseFolded());
    for (auto it = range.first; it != range.second; ++it) {
        if (it.value() == name)
            continue;
        // On a file system that tells case apart, "Docs" and "docs" are different entries and both
        // are listed, so neither test holds and the name is free to use.
        if (folder.folder.sameEntry(it.value(), name) || !folder.folder.listsExactly(name))
            return true;
    }
    return false;
}

bool CopyFolders::MayBeRefusedName(int error)
{
    // Some of these errors have other causes too; makeChild therefore only tries the next form and
    // reports the error once the forms run out.
    return error == EINVAL || error == ENAMETOOLONG || error == EILSEQ || error == EPERM || error == ENOENT;
}

QString CopyFolders::claimFileName(Folder& folder, const QString& safeName)
{
    for (int k = 1; k <= kMaxNumberedNames; ++k) {
        const QString name = NumberedName(safeName, k);
        if (folder.claimed.contains(name))
            continue;
        // Each call uses up the name it returns, so asking again with the same safeName gives the
        // next number.
        folder.claimed.insert(name);
        return name;
    }
    return QString();
}

} // namespace vexlo
