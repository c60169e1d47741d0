#pragma once
// Metadata a row can carry about the pin it comes from. Spool rows use an
// empty one; the stand-in host keeps nothing in it.
class PinOutMetaData {
public:
    PinOutMetaData() = default;
};
