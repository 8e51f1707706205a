#include "app/util/task.h"

namespace velmorin::app {

BusyFlag::Hold BusyFlag::hold() {
  if (m_holds++ == 0) emit changed(true);
  Hold hold;
  // The token only counts copies: its deleter lowers the flag, if it is still there.
  hold.m_token = std::shared_ptr<void>(static_cast<void*>(this), [flag = QPointer<BusyFlag>(this)](void*) {
    if (flag) flag->release();
  });
  return hold;
}

void BusyFlag::release() {
  if (m_holds > 0 && --m_holds == 0) emit changed(false);
}

}  // namespace velmorin::app
