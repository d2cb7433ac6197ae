#pragma once
// The rules manager's permission operations. The facade keeps one for its walks and frees it.

class ZRRMPerm {};
