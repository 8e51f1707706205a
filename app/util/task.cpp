#include "app/util/task.h"

namespace velmorin::app {

BusyFlag::Hold BusyFlag::hold() {
  if (m_holds++ == 0) emit changed(true);
  Hold hold;
  // The token only counts copies: its deleter lowers the flag, if it is still there.
  hold.m_token =
      std::shared_ptr<void>(static_cast<void*>(this), [flag = QPointer<BusyFlag>(this), epoch = m_epoch](void*) {
        if (flag) flag->release(epoch);
      });
  return hold;
}

void BusyFlag::reset() {
  ++m_epoch;
  if (std::exchange(m_holds, 0) > 0) emit changed(false);
}

void BusyFlag::release(quint64 epoch) {
  if (epoch == m_epoch && m_holds > 0 && --m_holds == 0) emit changed(false);
}

}  // namespace velmorin::app
