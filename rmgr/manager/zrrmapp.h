#pragma once
// The rules manager's group and message-type operations. The facade keeps one for its walks and frees it.

class ZRRMApp {};
