/*
 * Keeps the version every text must declare and builds the neutral converter.
 */
#include "FWParser.h"

FWParser::FWParser(const std::string& expectedVersion)
    : expectedVersion_(expectedVersion), converter_(true) {}

FWParser::~FWParser() = default;
