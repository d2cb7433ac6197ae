#pragma once
// The rules manager's subscription operations. The facade keeps one for its walks and frees it.

class ZRRMSub {};
