#include "plugin/processor/update/VersionChecker.h"

#include "plugin/model/library/ThreadStopping.h"

VersionChecker::VersionChecker()
    : platform::JoinableThread ("versionChecker")
{
}

VersionChecker::~VersionChecker() { klom::stopThreadWithoutForce (*this, stopTimeoutMs); }

void VersionChecker::run()
{
    // Fetching the release list is not written yet: the check ends with no answer.
    finished.store (true);
}
