#pragma once

#include <QString>

#include <memory>

// Grants access to a folder the user authorised, for the length of one reader call. Today's
// gate only checks that the folder can be read and listed; the folder-authorization records
// will supply a gate of their own.
class FolderAccessGate {
public:
    virtual ~FolderAccessGate() = default;
    // Whether access to `folder` was granted; every granted call is paired with stopAccessing.
    virtual bool startAccessing(const QString& folder) = 0;
    virtual void stopAccessing(const QString& folder) = 0;

    // The gate that checks readability only.
    static std::shared_ptr<FolderAccessGate> readability();
};

// Holds access for its lifetime; ends it only when it was granted.
class ScopedFolderAccess {
public:
    ScopedFolderAccess(FolderAccessGate& gate, QString folder)
        : m_gate(gate)
        , m_folder(std::move(folder))
        , m_granted(m_gate.startAccessing(m_folder))
    {
    }
    ~ScopedFolderAccess()
    {
        if (m_granted)
            m_gate.stopAccessing(m_folder);
    }
    ScopedFolderAccess(const ScopedFolderAccess&) = delete;
    ScopedFolderAccess& operator=(const ScopedFolderAccess&) = delete;

    bool granted() const { return m_granted; }

private:
    FolderAccessGate& m_gate;
    QString m_folder;
    bool m_granted;
};
