import { useEffect } from 'react';
import { ProductName } from './identity.js';
import { sendReady } from './ready.js';

export default function App() {
  useEffect(() => {
    sendReady();
  }, []);

  return (
    <main className="stage">
      <h1 className="stage-title">{ProductName}</h1>
    </main>
  );
}
