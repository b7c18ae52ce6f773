import './styles/global.css';
import { createRoot } from 'react-dom/client';
import { App } from './components/App/App';
import { suppressBrowserBehaviour } from './lib/noBrowser';
import { loadFonts } from './styles/fonts';

suppressBrowserBehaviour();
void loadFonts().then(() => {
  // No StrictMode: its doubled effects in development would double every
  // back-end call that the pages make once when built.
  createRoot(document.getElementById('root')!).render(<App />);
});
