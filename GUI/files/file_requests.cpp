/*
 * Writes transfer, download and preview-image requests into containers for the core and turns the
 * answers into Started, Progress, Succeeded and Failed events. Serialize resolves the weakly held
 * contact, fills a form, keeps it in Data and writes it; OnCompleted reads Data and picks the
 * event. The peer requests have a work form and a cancel form, chosen by the cancelled mark. Once
 * EndUnwritten has set the ended flag, Cancel and the time-out raise nothing more.
 */
#include "GUI/files/file_requests.h"

#include "GUI/app/contact_operation_requests.h"
#include "GUI/app/request_support.h"
#include "GUI/model/base_im.h"
#include "platform/core/box.h"

namespace GUI {

using platform::Ref;
using request_support::Alive;
using request_support::HasValue;

namespace {

// A contact counts as live only while its account does too, since the forms take their login data
// from that account.
Ref<CContact> LiveContact(const platform::WeakRef<CContact>& weak) {
  Ref<CContact> contact = weak.Resolve();
  if (!Alive(contact) || !Alive(contact->IM())) return nullptr;
  return contact;
}

}  // namespace

// The flag is set before Failed is raised, so a handler that calls Cancel, or a later time-out,
// finds the request ended and causes no second Failed.
void CFileRequestBase::EndUnwritten() {
  if (ended_) return;
  ended_ = true;
  SetCancelled(true);
  Raise(Failed, nullptr);
  Timeout(0);
}

// --- transfer and download ---

CPeerFileRequestBase::CPeerFileRequestBase(const platform::Guid& id) : CFileRequestBase(id) { Timeout(-1); }

void CPeerFileRequestBase::Serialize(const Container& container) {
  if (!container) return;
  Ref<CContact> contact = LiveContact(Contact);
  if (!contact) {
    // Both forms need the contact's login and account: nothing is written.
    // A work form ends here as failed; the list lets go of it at its next
    // sweep (a cancel form's request already left the list).
    if (!IsCancelled()) EndUnwritten();
    return;
  }
  auto data = platform::make<CValueContainer>();
  if (!IsCancelled()) {
    // Raised only after the contact check, so a peer request that can't be written reports Failed
    // without Started. The cancel form doesn't raise it.
    Raise(Started, nullptr);
    data->SetValue(kFileKeyContactLogin, platform::box(contact->Login()));
    WriteStorage(data);
    data->SetValue(kFileKeyHistoryId, platform::box<std::int64_t>(HistoryId));
    data->SetValue(kFileKeyPreview, platform::box(false));
    data->SetValue(kFileKeyFileId, platform::box(FileId));
    if (Retry()) data->SetValue(kGuiRequestRetry, platform::box(true));
  } else {
    data->SetValue(kGuiRequestCancel, platform::box(true));
    data->SetValue(kFileKeyContactLogin, platform::box(contact->Login()));
  }
  if (WritesInitialWait()) data->SetValue(kFileKeyInitialWait, platform::box(true));
  request_support::WriteLoginDataOf(contact->IM(), data);
  Data = data;
  request_support::WriteRequest(container, Id(), Kind(), data);
}

void CPeerFileRequestBase::OnCompleted() {
  if (!Data) return;
  Ref<CContact> contact = Contact.Resolve();
  if (!contact) return;
  if (HasProgress(Data)) {
    // A progress value that is not a double is reported as 0.0, so the answer still counts as
    // progress and not as a result.
    auto value = platform::try_unbox<double>(Data->GetValue(kGuiRequestProgress));
    Raise(Progress, platform::box(value ? *value : 0.0));
  } else if (HasOperationError(Data)) {
    Raise(Failed, contact);
  } else {
    Raise(Succeeded, contact);
  }
}

// Failed goes out before the cancelled mark is set; the mark then makes the next Serialize write
// the cancel form.
bool CPeerFileRequestBase::Cancel() {
  if (Ended()) return true;
  Raise(Failed, Contact.Resolve());
  SetCancelled(true);
  return true;
}

bool CPeerFileRequestBase::OnTimeout() {
  // Only a request that already failed while being written gets a deadline.
  if (Ended()) return true;
  return Cancel();
}

void CFileTransferRequest::WriteStorage(const Ref<CValueContainer>& data) const {
  data->SetValue(kFileKeyFolder, Folder);
  data->SetValue(kFileKeyFile, File);
}

void CDownloadFileRequest::WriteStorage(const Ref<CValueContainer>& data) const { data->SetValue(kFileKeyFile, File); }

// --- image ---

void CGetImageRequest::Serialize(const Container& container) {
  // Unlike in the peer requests, Started comes before the checks, so a contact that is gone gives
  // Started and then Failed.
  Raise(Started, nullptr);
  if (!container || Ended()) return;
  Ref<CContact> contact = LiveContact(contact_);
  if (!contact) {
    EndUnwritten();
    return;
  }
  auto data = platform::make<CValueContainer>();
  data->SetValue(kFileKeyFileId, platform::box(file_id_));
  data->SetValue(kFileKeyHistoryId, platform::box<std::int64_t>(history_id_));
  data->SetValue(kFileKeyPreview, platform::box(true));
  data->SetValue(kFileKeyContactLogin, platform::box(contact->Login()));
  request_support::WriteLoginDataOf(contact->IM(), data);
  Data = data;
  request_support::WriteRequest(container, Id(), kFileRequestTypeImage, data);
}

void CGetImageRequest::OnCompleted() {
  if (!Data) return;
  if (HasOperationError(Data)) {
    Raise(Failed, nullptr);
    return;
  }
  // An answer without an error still fails when it has no image, so Succeeded never carries null
  // here.
  Ref<platform::Object> image = Data->GetValue(kFileKeyFileData);
  if (image) {
    Raise(Succeeded, image);
  } else {
    Raise(Failed, nullptr);
  }
}

bool CGetImageRequest::Cancel() {
  if (Ended()) return true;
  Raise(Failed, nullptr);
  SetCancelled(true);
  return true;
}

}  // namespace GUI
