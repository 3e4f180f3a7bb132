// ft::IFileTransferEngineSession: one transfer as the file-transfer engine
// drives it (peer transfers and file-service transfers alike). The engine
// owns its sessions through shared pointers; a session keeps a plain
// pointer back to its engine (cleared when the engine goes), reaches its
// contact and the contact's network session, reports to that network
// session itself, and asks the engine to remove it once it has finished.
//
// Every operation runs on the root thread. Work that completes on another
// thread comes back through PostToRoot, which holds the session weakly: a
// posted function whose session is gone by then does not run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/ft/transfer_records.h"
#include "platform/core/guid.h"

class XOBRA_CCLContact;
class XOBRA_IFileOperationData;

namespace ft {

class CFileTransferEngine;

// Queues a function for the root thread; false when it could not be queued.
using RootPoster = std::function<bool(std::function<void()>)>;

class IFileTransferEngineSession : public std::enable_shared_from_this<IFileTransferEngineSession> {
 public:
  explicit IFileTransferEngineSession(CFileTransferEngine* engine) : m_engine(engine) {}
  IFileTransferEngineSession(const IFileTransferEngineSession&) = delete;
  IFileTransferEngineSession& operator=(const IFileTransferEngineSession&) = delete;
  virtual ~IFileTransferEngineSession() = default;

  // Begins an outgoing transfer.
  virtual bool Start() = 0;
  // The local user accepts (or asks again).
  virtual bool Accept() = 0;
  // Ends the transfer as declined / as cancelled by the user.
  virtual bool Cancel() = 0;
  virtual bool CancelByUser() = 0;
  // An event of the network about this transfer.
  virtual void OnTransferEvent(const XOBRA_CFtTransferData& record) = 0;
  virtual platform::Guid GetId() const = 0;
  // The network's key of the transfer (empty for file-service sessions).
  virtual TransferKey GetTransferKey() const = 0;
  // Ends the transfer as failed.
  virtual void Abort() = 0;
  virtual void SetOperationData(const std::shared_ptr<XOBRA_IFileOperationData>& record) = 0;
  // The contact the transfer is with; network events reach a session only
  // from this contact.
  virtual std::shared_ptr<XOBRA_CCLContact> GetContact() const = 0;

  // Runs `f` on the root thread while this session still exists.
  void PostToRoot(std::function<void()> f);

  CFileTransferEngine* GetEngine() const { return m_engine; }
  // The engine is going: the session no longer reaches it.
  void DetachEngine() { m_engine = nullptr; }

 protected:
  CFileTransferEngine* m_engine;
};

}  // namespace ft
