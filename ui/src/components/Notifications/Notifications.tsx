import { ToastContainer } from 'react-toastify';
import './Notifications.css';

// The one notification area of the window: a strip along the bottom of the
// page area, below the form's last control, with at most two notifications
// side by side (notify.ts). react-toastify registers containers by id, so a
// second container (one per form, while two forms cross-fade) would
// unregister the first on unmount and silence later toasts.
export function Notifications() {
  return (
    <ToastContainer
      position="bottom-right"
      autoClose={2000}
      hideProgressBar={false}
      newestOnTop={false}
      closeOnClick
      pauseOnHover
      pauseOnFocusLoss
      draggable
      draggablePercent={80}
      rtl={false}
      theme="dark"
    />
  );
}
