/*
 * Lets tests call the import object's record readers one at a time and look at its state between
 * calls. The readers work on the ZRRMIe passed in, so what one call leaves there is what the next
 * one meets. A View copies no arrays or buffers and must not outlive that object.
 */
#pragma once
// Read access to the rules import/export object's members and its subscription readers, for tests and
// the rules file fuzz target.
#include "xrrules/zrrmie.h"

struct ZRRMIeInspector {
    // The subscription and link readers, over the object's pending subscription and inventories.
    static int readSubscription(ZRRMIe& ie, char** cursor, OneRule* rule) { return ie.ReadSubscription(cursor, rule); }
    static int readAction(ZRRMIe& ie, char** cursor) { return ie.ReadAction(cursor); }
    // Needs an action read before it on the same object: the import tests expect -2654 for an
    // option without one.
    static int readOption(ZRRMIe& ie, char** cursor) { return ie.ReadOption(cursor); }
    static int saveSubLink(ZRRMIe& ie, char** cursor, OneRule* rule) { return ie.SaveSubLink(cursor, rule); }
    static const ZRRMSubscriptionSet& pendingSub(const ZRRMIe& ie) { return ie.pendingSub; }

    // References to the members, in their order.
    struct View {
        const float& version;
        const char* const& separator;
        const char* const& lineEnd;
        // A const int& follows its member only while that is an int; a bool would compile but bind
        // to a converted temporary.
        const int &overwrite, &skipDuplicate, &interactive, &reportConflicts, &removeWrite, &writeTrace;
        // Pointers copied when view() runs, not references: one reassigned later shows only in a
        // new View.
        const char *traceFile, *ieFileName, *headerFile, *conflictFile;
        const int &addHeaderFile, &skipThisSub, &skipThisRule, &updateStatistics, &transactionInterval;
        const char *lastAppName, *lastMsgName, *encodingName;
        const NSearchArray<StringArg, 1>& exportedSubs;
        const int& pendingRuleCount;
        const NSearchArray<ZRRMInventoryItem, 1>& readSubs;
        const NSearchArray<ZRRMInventoryItem, 5>& storedSubs;
        const int &subComplete, &ruleComplete, &subPending, &rulePending, &readBufferSize;
        // Follows the buffer if it is reallocated.
        char* const& readBuffer;
        const int& auxBufferSize;
        char* const& auxBuffer;
        const int& headPending;
    };
    static View view(const ZRRMIe& ie) {
        // Filled by position: swapping two ints such as overwrite and skipDuplicate still
        // compiles.
        return View{ie.version,          ie.separator,        ie.lineEnd,         ie.overwrite,
                    ie.skipDuplicate,    ie.interactive,      ie.reportConflicts, ie.removeWrite,
                    ie.writeTrace,       ie.traceFile,        ie.ieFileName,      ie.headerFile,
                    ie.conflictFile,     ie.addHeaderFile,    ie.skipThisSub,     ie.skipThisRule,
                    ie.updateStatistics, ie.transactionInterval, ie.lastAppName,  ie.lastMsgName,
                    ie.encodingName,     ie.exportedSubs,     ie.pendingRuleCount, ie.readSubs,
                    ie.storedSubs,       ie.subComplete,      ie.ruleComplete,    ie.subPending,
                    ie.rulePending,      ie.readBufferSize,   ie.readBuffer,      ie.auxBufferSize,
                    ie.auxBuffer,        ie.headPending};
    }
};
