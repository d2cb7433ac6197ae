#pragma once
// The rules manager's rule operations. The facade keeps one for its walks and frees it.

class ZRRMRule {};
