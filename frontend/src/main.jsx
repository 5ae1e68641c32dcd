import { render } from 'preact';
import './styles/app.css';
import { App } from './ui/App.jsx';

render(<App />, document.getElementById('root'));
