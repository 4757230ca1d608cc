import { render } from 'preact';
import { Bridge, findHost } from './bridge';
import { App } from './ui/App';
import { Brand } from './ui/Brand';
import './styles.css';

function NoBridge() {
  return (
    <div class="setup">
      <div class="setup-card" role="alert">
        <Brand large />
        <h1>Откройте Zezaduv58</h1>
        <p class="setup-message">Эта страница работает только внутри приложения Zezaduv58. Запустите приложение с рабочего стола.</p>
      </div>
    </div>
  );
}

const root = document.getElementById('root')!;
const host = findHost(window);
render(host ? <App bridge={new Bridge(host)} /> : <NoBridge />, root);
