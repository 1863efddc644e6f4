#pragma once

#include "linux/clipboard/Pasteboard.h"
#include "linux/clipboard/PasteboardRecoveryTextCopier.h"
#include "linux/clipboard/PasteboardTransactions.h"
#include "linux/clipboard/QtClipboardPasteboard.h"
