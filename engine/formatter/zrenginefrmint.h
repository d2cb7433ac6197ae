#pragma once
// Frame services used inside the formatter only.

// The entry point through which the last counted Formatter clears the date/time decorator registry.
void ClearDateTimeDecoratorRegistry();
// How often the registry was cleared through that entry point (for tests).
int GetDateTimeDecoratorClearCount();
