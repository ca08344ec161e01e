#pragma once

// Common base of every component that raises events: handlers receive the
// raising component as `Sender`.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};
