// The abstract repository; the database implementation is in dbmsrepository.cpp.
#include "repository.h"

Repository::~Repository() = default;
